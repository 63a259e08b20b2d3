/*
** rmacplan: dimensions the reservation scheme on its exact model, and
** checks the answer by simulation on request.
*/
#include "plan/plan_command.h"

int main(int argc, char** argv)
{
    return plan_command_main(argc, argv);
}
